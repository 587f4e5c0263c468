# Reference values for ;RST under latent classes on latent_class.csv (made by
# make_latent_class_oracle.R): two logit classes, class model ONE, x1's coefficient common to the
# classes (;Rst=b1,b2,b3,b1,c2,c3,t1,0). Parameters b1 b2_1 b3_1 b2_2 b3_2 th_1.
# Run from this folder: Rscript make_latent_class_rst_oracle.R (writes
# latent_class_rst_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
d <- read.csv("latent_class.csv")
J <- 3; Tn <- 8
X <- as.matrix(d[, c("x1", "x2", "x3")])
N <- max(d$id)
Y <- matrix(d$choice, nrow = J)
person <- rep(1:N, each = Tn)
person_ll <- function(b) {
  Vm <- matrix(as.vector(X %*% b), nrow = J)
  as.vector(tapply(colSums(Vm * Y) - log(colSums(exp(Vm))), person, sum))
}
loglik <- function(th) {
  LL <- cbind(person_ll(th[1:3]), person_ll(c(th[1], th[4:5])))
  p <- exp(c(th[6], 0)) / sum(exp(c(th[6], 0)))
  top <- apply(LL, 1, max)
  sum(log(as.vector(exp(LL - top) %*% p)) + top)
}
fit <- optim(c(-0.8, 0.3, 0.8, 1.8, -0.8, 1.0), function(th) -loglik(th),
             function(th) -grad(loglik, th), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 3000))
out <- file("latent_class_rst_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
put("estimates", fit$par)
put("logl", -fit$value)
put("se", sqrt(diag(solve(-hessian(loglik, fit$par)))))
close(out)
