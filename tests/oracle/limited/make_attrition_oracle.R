# Reference values of the Hausman and Wise attrition model (SELECT;Lhs=y1,y2;Rhs=x1;Rh2=x2
# after PROBIT;Lhs=d;Rhs=w;Hold) on a seeded two-period panel (attrition.csv). Scaled
# parameters beta* = beta/sigma, theta = 1/sigma, r12, r23 (rho = r/sqrt(1 + r^2)), the probit
# alpha held at its estimates; per observation, with e1 = theta y1 - x1'beta*, e2 = theta y2 -
# x2'beta*, a = alpha'w, c = r12 r23/sqrt(1 + r12^2 + r23^2):
#   ln theta - e1^2/2 - ln sqrt(2 pi), plus
#   d = 1, u = s12 e2 - r12 e1: ln theta + ln s12 - u^2/2 - ln sqrt(2 pi) + ln Phi(a s23 + r23 e2)
#   d = 0: ln Phi(-(a sqrt(1 + c^2) + c e1))
# optim (BFGS) on numDeriv's gradient then Newton steps; the covariance is the inverse of the
# outer products of the observations' gradients (numDeriv's jacobian), corrected for the
# estimated probit (Murphy-Topel, C = G'D with D numDeriv's derivatives of ln L_i in alpha, R =
# G'S with S the probit's scores, Va the inverse of its observed information), then the delta
# method to (beta, sigma, rho12, rho23). Writes attrition.csv and attrition_reference.txt.
# Run: Rscript make_attrition_oracle.R
suppressMessages(library(numDeriv))
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))
set.seed(1134)
N <- 800
xa <- rnorm(N); xb <- xa + rnorm(N, sd = 0.5); w1 <- rnorm(N)
e1 <- rnorm(N); e2 <- 0.5 * e1 + sqrt(0.75) * rnorm(N)
y1 <- 1 + 0.5 * xa + 1.2 * e1; y2 <- 1 + 0.5 * xb + 1.2 * e2
d <- as.numeric(0.4 + 0.8 * w1 + 0.6 * e2 + rnorm(N) > 0)
S <- data.frame(y1 = y1, y2 = ifelse(d == 1, y2, 0), xa = xa, xb = ifelse(d == 1, xb, 0),
                w1 = w1, d = d)
write.csv(S, "attrition.csv", quote = FALSE)
S <- read.csv("attrition.csv")
X1 <- cbind(1, S$xa); X2 <- cbind(1, S$xb); W <- cbind(1, S$w1); z <- S$d
pr <- glm(d ~ w1, family = binomial("probit"), data = S,
          control = glm.control(epsilon = 1e-14, maxit = 100))
alpha <- coef(pr)
q <- 2 * z - 1
llp <- function(al) sum(pnorm(q * drop(W %*% al), log.p = TRUE))
Va <- solve(-hessian(llp, alpha))
K <- 2; n <- K + 3
lli <- function(p, al = alpha) {
  bs <- p[1:K]; th <- p[K + 1]; r12 <- p[K + 2]; r23 <- p[K + 3]
  a <- drop(W %*% al)
  e1 <- th * S$y1 - drop(X1 %*% bs); e2 <- th * S$y2 - drop(X2 %*% bs)
  s12 <- sqrt(1 + r12^2); s23 <- sqrt(1 + r23^2)
  cc <- r12 * r23 / sqrt(1 + r12^2 + r23^2)
  u <- s12 * e2 - r12 * e1
  base <- log(th) - e1^2 / 2 - 0.5 * log(2 * pi)
  base + ifelse(z == 1, log(th) + log(s12) - u^2 / 2 - 0.5 * log(2 * pi) +
                  pnorm(a * s23 + r23 * e2, log.p = TRUE),
                pnorm(-(a * sqrt(1 + cc^2) + cc * e1), log.p = TRUE))
}
f <- function(p) -sum(lli(p))
ols <- lm(y1 ~ xa, data = S); s0 <- summary(ols)$sigma
p0 <- c(coef(ols) / s0, 1 / s0, 0, 0)
o <- optim(p0, f, function(p) grad(f, p), method = "BFGS",
           control = list(reltol = 1e-16, maxit = 5000))
p <- o$par
for (it in 1:5) p <- p - solve(hessian(f, p), grad(f, p))
stopifnot(max(abs(grad(f, p))) < 1e-6)
G <- jacobian(lli, p)
V <- solve(crossprod(G))
Dd <- jacobian(function(al) lli(p, al), alpha)
a <- drop(W %*% alpha)
Sg <- q * exp(dnorm(q * a, log = TRUE) - pnorm(q * a, log.p = TRUE)) * W
C <- crossprod(G, Dd); R <- crossprod(G, Sg)
Vmt <- V + V %*% (C %*% Va %*% t(C) - R %*% Va %*% t(C) - C %*% Va %*% t(R)) %*% V
th <- p[K + 1]
J <- matrix(0, n, n)
J[cbind(1:K, 1:K)] <- 1 / th; J[1:K, K + 1] <- -p[1:K] / th^2; J[K + 1, K + 1] <- -1 / th^2
J[K + 2, K + 2] <- (1 + p[K + 2]^2)^(-1.5); J[K + 3, K + 3] <- (1 + p[K + 3]^2)^(-1.5)
put("attrition.b", c(p[1:K] / th, 1 / th, p[K + 2:3] / sqrt(1 + p[K + 2:3]^2)))
put("attrition.V", J %*% Vmt %*% t(J))
put("attrition.logl", -f(p))
writeLines(out, "attrition_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "attrition_reference.txt"; h <- c("# made by tests/oracle/limited/make_attrition_oracle.R with R 4.2.2 (packages numDeriv)", "# Reference values of the Hausman and Wise attrition model (SELECT;Lhs=y1,y2;Rhs=x1;Rh2=x2"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
